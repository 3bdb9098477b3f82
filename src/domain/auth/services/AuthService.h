#pragma once

#include <QObject>

// Registered at start beside the other services; it has no operations of its own yet.
class AuthService : public QObject
{
    Q_OBJECT
};
