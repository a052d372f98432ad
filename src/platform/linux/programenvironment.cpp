#include "platform/programenvironment.h"

namespace Platform {

QProcessEnvironment plainProgramEnvironment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {QStringLiteral("HOME"), QStringLiteral("LANG"),
                                QStringLiteral("LC_ALL"), QStringLiteral("TZ")}) {
        if (inherited.contains(name))
            environment.insert(name, inherited.value(name));
    }
    return environment;
}

} // namespace Platform
