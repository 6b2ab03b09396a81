#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A closed-loop HTTP load on loopback: a number of connections spread over a
// few threads, each sending its next request as soon as the answer to the
// last one is complete, either on the same connection (keep-alive) or on a
// new one per request ("Connection: close").
struct LoadResult
{
    uint64_t requests = 0;
    uint64_t errors = 0;
    double seconds = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double requestsPerSecond() const { return seconds > 0 ? double(requests) / seconds : 0; }
};

struct LoadSpec
{
    uint16_t port = 0;
    std::string target;     // "/list?action=getappstate"
    int connections = 1;
    bool keepAlive = true;
    double warmupSeconds = 0.3;
    double seconds = 2.0;
    int threads = 2;
};

LoadResult runLoad(const LoadSpec &spec);
