#pragma once

#include "domain/order.h"

#include <QJsonObject>
#include <QString>

namespace Cloud {

// The rules of an order's life, kept apart from storage and HTTP so that
// each can be read and tested on its own.
namespace OrderRules {

// The item the probe's poll reply carries for this order.
QJsonObject pollItem(const Order &order);

// Whether the probe still has to hear of the order at this moment: an
// immediate order nobody picked up before its end has expired.
bool stillListed(const Order &order, qint64 nowMs);

// The order after the probe acknowledged it with this state: which state it
// shows and whether it stays open.
Order acknowledged(Order order, const QString &state, qint64 nowMs);

// Why an operator's order cannot be placed, or empty when it can.
QString refusal(const Order &order);

bool isExecutionState(const QString &state);

} // namespace OrderRules

} // namespace Cloud
