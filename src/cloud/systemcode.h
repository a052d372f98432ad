#pragma once

#include <QString>
#include <QUuid>
#include <QtGlobal>

// The short forms of the system test code that a person can read out or type:
// a 32-bit hash written as "XXXX-XXXX" and as four words of the PGP word list.

// qHash of the UUID with seed 0, spelled out so that the value never depends
// on the Qt version the probe is built with: the published mapping and the
// window must agree with what the provider computed years ago.
quint32 systemTestCodeHash(const QUuid &systemCode);

// Eight upper-case hexadecimal digits with a "-" after the fourth.
QString systemTestCodeHashText(quint32 hash);

// One word per byte, most significant byte first; bytes 0 and 2 from the
// two-syllable list, bytes 1 and 3 from the three-syllable list.
QString systemTestCodeHashWords(quint32 hash);
