# Warnings and defines shared by every target of the project.
function(ostrel_set_compile_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                             -Woverloaded-virtual -Wno-missing-field-initializers)
    if(OSTREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
        QT_NO_CAST_FROM_BYTEARRAY QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS
        $<$<NOT:$<CONFIG:Release,MinSizeRel>>:OSTREL_DEVELOPMENT_BUILD>)
endfunction()

# With OSTREL_SANITIZE, every target of the directory and below (libraries, tests, tools) is built
# and linked with AddressSanitizer and UndefinedBehaviorSanitizer; undefined behaviour stops the
# program like a memory error does.
macro(ostrel_enable_sanitizers)
    if(OSTREL_SANITIZE)
        set(OSTREL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
            -fno-omit-frame-pointer)
        if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            # clang 14 cannot emit -fsanitize=function's prologue data for the split parts of a
            # coroutine ("Cannot represent a difference across sections").
            list(APPEND OSTREL_SANITIZER_FLAGS -fno-sanitize=function)
        endif()
        add_compile_options(${OSTREL_SANITIZER_FLAGS})
        add_link_options(${OSTREL_SANITIZER_FLAGS})
    endif()
endmacro()
