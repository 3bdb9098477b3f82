#include "ui/pages/email/components/import/ImportEmailAccountModalState.h"

ImportEmailAccountModalState::ImportEmailAccountModalState(QObject *parent)
    : QObject(parent)
{
}
