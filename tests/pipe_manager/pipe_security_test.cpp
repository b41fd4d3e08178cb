#include "standins/vykbase/pipe_security.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "standins/vykbase/pipe_server.h"
#include "tests/pipe_manager/pipe_test_client.h"

namespace {

std::wstring SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  const pipe_security::LocalBlock held(text);
  return text;
}

TEST(PipeSecurity, DescriptorAdmitsOnlySystemAdministratorsAndTheHostAccount) {
  pipe_security::PipeSecurity security;
  ASSERT_TRUE(security.valid());
  const std::wstring path = pipe_wire::kPipePrefix + UniquePipeName(L"security");
  platform::KernelHandle pipe = CreatePipeInstance(path, true, security.attributes());
  ASSERT_TRUE(pipe.valid());

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  const pipe_security::LocalBlock held(descriptor);
  ASSERT_NE(dacl, nullptr);
  std::vector<std::wstring> admitted;
  std::vector<ACCESS_MASK> masks;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    const auto* header = static_cast<ACE_HEADER*>(ace);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    admitted.push_back(SidText(&allowed->SidStart));
    masks.push_back(allowed->Mask);
  }
  const std::vector<std::wstring> expected = {L"S-1-5-18", L"S-1-5-32-544",
                                              pipe_security::CurrentUserSid()};
  ASSERT_EQ(admitted, expected);
  EXPECT_FALSE(expected[2].empty());
  // The masks as the object keeps them: the clients' without the right to
  // create instances, the host account's with it (generic or mapped).
  EXPECT_EQ(masks[0], pipe_security::kClientAccess);
  EXPECT_EQ(masks[1], pipe_security::kClientAccess);
  EXPECT_NE(masks[2] & (GENERIC_ALL | FILE_CREATE_PIPE_INSTANCE), 0u);
}

// Only the host's account may create instances; the clients connect, read
// and write.
TEST(PipeSecurity, SddlIsProtectedAndGivesCreatingInstancesToTheHostAccountAlone) {
  struct Case {
    const wchar_t* account;
    const wchar_t* sddl;
  };
  const Case cases[] = {
      {L"S-1-5-21-1-2-3-1001",
       L"D:P(A;;0x12019b;;;SY)(A;;0x12019b;;;BA)(A;;GA;;;S-1-5-21-1-2-3-1001)"},
      {L"S-1-5-18", L"D:P(A;;GA;;;SY)(A;;0x12019b;;;BA)"},  // the host as a service
  };
  for (const Case& test : cases) EXPECT_EQ(pipe_security::PipeSddl(test.account), test.sddl);
  EXPECT_EQ(pipe_security::kClientAccess & FILE_CREATE_PIPE_INSTANCE, 0u);
  // What a client opens the pipe with is within what it is granted.
  const DWORD opened = (pipe_security::kClientOpenAccess & ~static_cast<DWORD>(GENERIC_READ)) |
                       FILE_GENERIC_READ;
  EXPECT_EQ(opened & ~pipe_security::kClientAccess, 0u);
}

TEST(PipeFlags, MessageModeAndLocalClientsOnly) {
  EXPECT_NE(kPipeMode & PIPE_REJECT_REMOTE_CLIENTS, 0u);
  EXPECT_NE(kPipeMode & PIPE_TYPE_MESSAGE, 0u);
  EXPECT_NE(kPipeMode & PIPE_READMODE_MESSAGE, 0u);
  pipe_security::PipeSecurity security;
  const std::wstring path = pipe_wire::kPipePrefix + UniquePipeName(L"flags");
  platform::KernelHandle pipe = CreatePipeInstance(path, true, security.attributes());
  ASSERT_TRUE(pipe.valid());
  DWORD flags = 0, outSize = 0, inSize = 0, instances = 0;
  ASSERT_TRUE(GetNamedPipeInfo(pipe.get(), &flags, &outSize, &inSize, &instances));
  EXPECT_NE(flags & PIPE_TYPE_MESSAGE, 0u);
  EXPECT_NE(flags & PIPE_SERVER_END, 0u);
}

}  // namespace
