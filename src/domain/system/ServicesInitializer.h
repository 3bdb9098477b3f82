#pragma once

#include <QCoroTask>

// Creates the long-lived services in their fixed order and enters each in the registry.
class ServicesInitializer
{
public:
    static QCoro::Task<> initServices();
};
