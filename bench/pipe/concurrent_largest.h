// The 32-bit host under concurrent large work: `clients` clients asking for
// the largest rule set back at once, then as many setting it at once. Each
// read holds the read buffer and an answer of about 22 MB, so 32 at once
// come near the address space of a 32-bit process. Prints, for each, the
// host's peak private bytes and address space in use against the address
// space it has, and how the answers came: whole, refused (the bare process
// id) or anything else, and whether the service answered afterwards.
#pragma once

#include "bench/pipe/bench_servers.h"

void ConcurrentLargest(const BenchServers& servers, int clients);
