#include "platform/privatesettings.h"

#include "platform/windows/accesslist.h"

#include <QDir>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <vector>

namespace Platform {

namespace {

// The SID of the user this process runs as, in its text form.
QString processUserSid()
{
    std::vector<BYTE> user = AccessList::processUser();
    wchar_t *text = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(PSID(user.data()), &text))
        return {};
    const QString sid = QString::fromWCharArray(text);
    LocalFree(text);
    return sid;
}

} // namespace

bool makeSettingsPrivate(const QString &nativeName)
{
    // QSettings names the key "\HKEY_CURRENT_USER\Software\…"; nothing of it
    // is a path on disk.
    const QString root = QStringLiteral("\\HKEY_CURRENT_USER\\");
    const QString native = QDir::toNativeSeparators(nativeName);
    if (!native.startsWith(root, Qt::CaseInsensitive))
        return false;
    const QString subKey = native.mid(root.size());
    const QString user = processUserSid();
    if (user.isEmpty())
        return false;

    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(subKey.utf16()), 0,
                        nullptr, 0, KEY_READ | WRITE_DAC, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // Protected from what HKEY_CURRENT_USER\Software passes on (which lets
    // restricted code read), and passed on to the subkeys Qt makes for
    // groups: this user, Administrators and SYSTEM, nobody else.
    const QString sddl =
        QStringLiteral("D:P(A;OICI;KA;;;%1)(A;OICI;KA;;;BA)(A;OICI;KA;;;SY)").arg(user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool done = ConvertStringSecurityDescriptorToSecurityDescriptorW(
        reinterpret_cast<const wchar_t *>(sddl.utf16()), SDDL_REVISION_1, &descriptor, nullptr);
    if (done) {
        done = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
        LocalFree(descriptor);
    }
    RegCloseKey(key);
    return done;
}

} // namespace Platform
