#include "DomainRecords.h"

void registerDomainRecords(BoxRegistry &, ValueJson &)
{
    // The mail records' adapters register here (with a describer or field names each) once the
    // tool links the domain library; until then every record prints generically.
}
