// The 32-bit host under concurrent large work: `clients` clients asking for
// the largest rule set back at once, then as many setting it at once. Each
// read holds the read buffer and an answer of about 22 MB, so 32 at once
// come near the address space of a 32-bit process. Prints, for each, the
// host's peak private bytes and address space in use against the address
// space it has, and how the answers came: whole, refused (the bare process
// id) or anything else, and whether the service answered afterwards.
#pragma once

#include <string>

#include "bench/pipe/bench_servers.h"

// The setting clients are processes of their own (`program` in the mode
// below), since 32 requests of 22 MB do not fit into one 32-bit client.
void ConcurrentLargest(const BenchServers& servers, const std::wstring& program, int clients);

// The mode of such a client: builds the request, releases the semaphore
// `ready`, waits for the event `go` and sends it once. 0 when answered.
int SendLargestSetWhenReleased(const char* ready, const char* go);

constexpr char kSendLargestSetMode[] = "--send-largest-set";
