// How the host is known to the service control manager.
#pragma once

constexpr wchar_t kServiceName[] = L"VykNfDrvCtrl";
constexpr wchar_t kServiceDisplayName[] = L"Vyk Network Filter Driver Control";
constexpr wchar_t kServiceDescription[] =
    L"Controls the network filter driver of the Vyk endpoint security client and answers its "
    L"modules' commands over a local named pipe.";
// The word on the registered command line that makes the host a service.
constexpr wchar_t kServiceModeWord[] = L"service";
// Under ProgramData: the installed service's folder, and its log in it
// (also the console host's log beside it, by default).
constexpr char16_t kServiceDataSubfolder[] = u"Vyk\\VykNfDrvCtrl";
constexpr char16_t kHostLogName[] = u"VykHost.log";
// After install or uninstall: the lines go to the service's log.
constexpr wchar_t kReportToLogOption[] = L"--report-to-log";
