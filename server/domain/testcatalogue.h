#pragma once

#include <QString>
#include <QStringList>

namespace Cloud {

// The twelve test types the probe runs: the code an order names and the name
// its results are posted under. The server accepts nothing else.
namespace TestCatalogue {

QStringList typeCodes();
QStringList resultNames();
bool isTypeCode(const QString &code);
bool isResultName(const QString &name);
// The result name of a type code, empty for an unknown one.
QString resultNameOf(const QString &typeCode);

} // namespace TestCatalogue

} // namespace Cloud
