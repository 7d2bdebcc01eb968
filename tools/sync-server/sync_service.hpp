// Serves one connection: reads requests one after another, logs each, and
// answers it under its endpoint's fault.
#pragma once

#include "connection.hpp"
#include "faults.hpp"
#include "request_log.hpp"
#include "stop_signal.hpp"
#include "sync_routes.hpp"

namespace qbt::sync_server {

struct SyncService {
    SyncRoutes& routes;
    const FaultTable& faults;
    RequestLog* log;  // none: nothing is logged
    StopSignal& stop;

    // Serves `connection` until the client closes it, asks to close it, a
    // fault cuts it, or the server stops.
    void serve(Connection& connection);
};

}  // namespace qbt::sync_server
