#include "ui/widgets/nav_bar/NavRailExampleState.h"

NavRailExampleState::NavRailExampleState(QObject *parent)
    : QObject(parent)
{
}
