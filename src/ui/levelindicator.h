#pragma once

#include "readiness/verdict.h"

#include <QPixmap>
#include <QString>

// A verdict's level drawn as a traffic light that also differs in shape
// (circle, triangle, square, hollow ring), so that it reads without colour:
// for colour-blind customers and on a greyscale print of a screenshot.
QPixmap levelIndicator(Readiness::Level level, int size);

// The level in the customer's words: "good", "fair", "poor", "no data".
QString levelWord(Readiness::Level level);
