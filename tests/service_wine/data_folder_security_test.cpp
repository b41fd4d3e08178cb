// The access list that the install command and the service set on the data
// folder. Wine keeps no access list on a folder (it answers one made from
// the Unix mode), so the descriptor itself is read entry by entry.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "tools/host/service_data_folder.h"

namespace {

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE expected[SECURITY_MAX_SID_SIZE] = {};
  DWORD size = sizeof expected;
  return CreateWellKnownSid(type, nullptr, expected, &size) && EqualSid(sid, expected);
}

TEST(DataFolderSecurity, OnlySystemAndAdministratorsWithFullInheritedControl) {
  SecurityDescriptor descriptor = DataFolderSecurity();
  ASSERT_TRUE(descriptor);

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "ProgramData's entries would be inherited";

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL access = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &access, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(access, nullptr) << "a null access list lets everyone in";

  std::set<std::string> holders;
  for (DWORD i = 0; i < access->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(access, i, &entry));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    SCOPED_TRACE("entry " + std::to_string(i));
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Mask, DWORD{FILE_ALL_ACCESS});
    EXPECT_EQ(allowed->Header.AceFlags, BYTE{OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE});
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (IsWellKnown(sid, WinLocalSystemSid)) holders.insert("SYSTEM");
    if (IsWellKnown(sid, WinBuiltinAdministratorsSid)) holders.insert("Administrators");
  }
  EXPECT_EQ(access->AceCount, 2u);
  EXPECT_EQ(holders, (std::set<std::string>{"SYSTEM", "Administrators"}));
}

}  // namespace
