#pragma once

#include <QProcessEnvironment>

namespace Platform {

// The environment for a program this process starts from outside its own
// code (the provider's updater): what any program needs to run on this
// system, a search path of the system's own folders only, and nothing of the
// probe's configuration (cloud base URLs, credentials folder, preloads).
QProcessEnvironment plainProgramEnvironment();

} // namespace Platform
