#include "customermainwindow.h"

#include <QSettings>

CustomerMainWindow::CustomerMainWindow(QSettings *settings, const QString &language,
                                       QWidget *parent)
    : QMainWindow(parent), settings(settings), language(language)
{
}

CustomerMainWindow::~CustomerMainWindow() = default;

void CustomerMainWindow::populateSystemCode(QString) {}
void CustomerMainWindow::handleClientAPIStatusChanged(bool, QString) {}
void CustomerMainWindow::handlePeriodicTestingEnabled(bool) {}
void CustomerMainWindow::handleNextPeriodicTestingScheduled(QDateTime) {}
void CustomerMainWindow::handleNetworkInformationChanged(QString, QString, QString, QString) {}
void CustomerMainWindow::handleTestFinished(QString) {}
void CustomerMainWindow::handleHibernationStatusChanged(int, int) {}
