#include "zelk.h"

#include <QSettings>

Zelk::Zelk(QSettings *settings, QObject *parent) : QObject(parent), settings(settings) {}

Zelk::~Zelk() = default;

bool Zelk::init()
{
    return true;
}
