#include "platform/windows/accesslist.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

namespace Platform {
namespace AccessList {

namespace {

// Rights that let their holder change what the object is or who may.
constexpr ACCESS_MASK changingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                       FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                       WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

struct LocalFreer
{
    void operator()(void *memory) const { LocalFree(memory); }
};

std::vector<std::unique_ptr<void, LocalFreer>> trustedSids()
{
    std::vector<std::unique_ptr<void, LocalFreer>> sids;
    for (const wchar_t *text :
         {L"S-1-5-32-544", L"S-1-5-18",
          L"S-1-5-80-956008885-3418522649-1831038044-1850803894-2298048940"}) {
        PSID sid = nullptr;
        if (ConvertStringSidToSidW(text, &sid))
            sids.emplace_back(sid);
    }
    return sids;
}

bool isTrusted(PSID sid)
{
    static const auto trusted = trustedSids();
    static const std::vector<BYTE> user = processUser();
    if (!sid || !IsValidSid(sid))
        return false;
    for (const auto &known : trusted)
        if (EqualSid(sid, known.get()))
            return true;
    return !user.empty() && EqualSid(sid, PSID(user.data()));
}

} // namespace

std::vector<BYTE> processUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool read = size && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!read)
        return {};
    const auto *owner = reinterpret_cast<const TOKEN_USER *>(user.data());
    const DWORD length = GetLengthSid(owner->User.Sid);
    std::vector<BYTE> sid(length);
    CopySid(length, sid.data(), owner->User.Sid);
    return sid;
}

bool isGuarded(HANDLE object)
{
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const std::unique_ptr<void, LocalFreer> freeLater(descriptor);
    // The owner may always rewrite the access list.
    if (!isTrusted(owner) || !dacl)
        return false;
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation))
        return false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void *entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            return false;
        const auto *header = static_cast<const ACE_HEADER *>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false; // a kind this check does not read: assume the worst
        const auto *allowed = static_cast<const ACCESS_ALLOWED_ACE *>(entry);
        if ((allowed->Mask & changingRights) &&
            !isTrusted(PSID(const_cast<DWORD *>(&allowed->SidStart))))
            return false;
    }
    return true;
}

} // namespace AccessList
} // namespace Platform
