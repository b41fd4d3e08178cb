// The bounds of the secure pipe manager, so that no local client can bring
// its host down by holding connections, abandoning requests or sending
// messages near the size bound.
//
//   instances     at most this many pipe instances (connected clients plus
//                 those waiting for one); clients beyond see the pipe busy.
//                 Env VYK_PIPE_MAX_INSTANCES, default 1024. At the cap the
//                 client idle the longest (never one mid-message or being
//                 served) gives way, so that a newcomer is served.
//   per process   at most this many connections of one client process; its
//                 next ones are refused (disconnected at once).
//                 Env VYK_PIPE_MAX_PER_PROCESS, default 128.
//   idle limit    a client that has not sent a request that was answered
//                 this long after it connected or after its last answer is
//                 disconnected: messages that the callback does not answer
//                 (malformed ones) keep no connection open.
//                 Env VYK_PIPE_IDLE_MS, default 60000.
//   message limit a message must be whole this long after its first bytes
//                 came, else its client is disconnected and the bytes it
//                 held go back to the budget. Env VYK_PIPE_MESSAGE_MS,
//                 default 10000.
//   send limit    a client that does not take an answer frame this long is
//                 disconnected, so that an answer nobody reads gives its
//                 memory back soon. Env VYK_PIPE_SEND_MS, default 10000.
//   workers       requests run on at most this many threads, made when all
//                 are busy and ended after some idle seconds.
//                 Env VYK_PIPE_WORKERS, default 128.
//   message bytes the bytes of requests being read or served, all clients
//                 together; a client whose message does not fit waits (its
//                 write stays pending) until it fits or its idle limit
//                 passes. Env VYK_PIPE_MESSAGE_BUDGET_MB, default 384.
//   process share of the message bytes, what one client process may hold:
//                 its further messages wait so, and the refusal is logged
//                 (level 35) with its process id; a message larger than
//                 the share ends its connection. The default holds one
//                 message of the size bound. Env VYK_PIPE_PROCESS_SHARE_MB,
//                 default 128.
#pragma once

#include <cstddef>
#include <cstdint>

struct PipeLimits {
  size_t maxInstances = 1024;
  size_t maxPerProcess = 128;
  uint32_t idleMs = 60000;
  uint32_t messageMs = 10000;
  uint32_t sendMs = 10000;
  size_t maxWorkers = 128;
  size_t messageBudget = size_t{384} * 1024 * 1024;
  size_t processShare = size_t{128} * 1024 * 1024;
};

// The defaults above, with the environment's values where they are given.
PipeLimits PipeLimitsFromEnvironment();
