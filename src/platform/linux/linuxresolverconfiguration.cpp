#include "platform/resolverconfiguration.h"

namespace Platform {

ResolverConfiguration ResolverConfiguration::system()
{
    // systemd-resolved keeps the servers it forwards to in its own
    // resolv.conf-style file beside the stub's.
    return ResolverConfiguration(QStringLiteral("/etc/resolv.conf"),
                                 QStringLiteral("/run/systemd/resolve/resolv.conf"));
}

} // namespace Platform
