#include "ui/pages/login/LoginPageState.h"

LoginPageState::LoginPageState(QObject *parent)
    : QObject(parent)
{
}
