/*
 * Keeps the module names and numbers in one constant array, which GetModuleId searches from the
 * front for an exact name.
 */
#include "rules/module_table.h"

namespace {

// "N.custom.module" has the number 239 + N.
constexpr ModuleTableEntry kModules[kModuleTableSize] = {
    {u"super.module", 5},       {u"netoutmgr.module", 7},   {u"edr.module", 6},
    {u"fw.module", 1},          {u"arp.module", 2},         {u"nd.module", 3},
    {u"ips.module", 4},         {u"1.custom.module", 240},  {u"2.custom.module", 241},
    {u"3.custom.module", 242},  {u"4.custom.module", 243},  {u"5.custom.module", 244},
    {u"6.custom.module", 245},  {u"7.custom.module", 246},  {u"8.custom.module", 247},
    {u"9.custom.module", 248},  {u"10.custom.module", 249}, {u"11.custom.module", 250},
    {u"12.custom.module", 251}, {u"13.custom.module", 252}, {u"14.custom.module", 253},
    {u"15.custom.module", 254}, {u"16.custom.module", 255},
};

}  // namespace

// The array has static storage, so the pointer stays valid. No end marker follows the last entry;
// callers must stop at kModuleTableSize.
const ModuleTableEntry* ModuleTable() { return kModules; }
