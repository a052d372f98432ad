#include "ui/levelindicator.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPolygonF>

using Readiness::Level;

QPixmap levelIndicator(Level level, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(0, 0, size, size).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(QColor(0x33, 0x33, 0x33), 1.2));
    switch (level) {
    case Level::Green:
        painter.setBrush(QColor(0x2e, 0x9e, 0x4f));
        painter.drawEllipse(box);
        break;
    case Level::Amber:
        painter.setBrush(QColor(0xf0, 0xa2, 0x02));
        painter.drawPolygon(
            QPolygonF({QPointF(box.center().x(), box.top()), box.bottomRight(), box.bottomLeft()}));
        break;
    case Level::Red:
        painter.setBrush(QColor(0xc0, 0x39, 0x2b));
        painter.drawRect(box.adjusted(1, 1, -1, -1));
        break;
    case Level::Unknown:
        painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
        break;
    }
    return pixmap;
}

QString levelWord(Level level)
{
    switch (level) {
    case Level::Green:
        return QCoreApplication::translate("ReadinessPanel", "good");
    case Level::Amber:
        return QCoreApplication::translate("ReadinessPanel", "fair");
    case Level::Red:
        return QCoreApplication::translate("ReadinessPanel", "poor");
    case Level::Unknown:
        break;
    }
    return QCoreApplication::translate("ReadinessPanel", "no data");
}
