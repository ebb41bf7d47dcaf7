#pragma once

#include "config.hpp"
#include "db/database.hpp"
#include "ops/metrics.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// What operators and load balancers ask: GET /healthz (the process answers),
// GET /readyz (the database answers and its schema is this build's) and
// GET /metrics (Prometheus' text format; loopback only unless configured).
void register_ops_routes(http::Router& router, Database& db, Metrics& metrics, const Config& cfg);

// True for a request that came straight from this machine: a loopback peer
// and no proxy's forwarding header (a proxy on this machine is loopback too).
bool direct_from_loopback(const http::Request& req);

}  // namespace zavo::cloud
