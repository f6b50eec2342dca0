// portroster: prints the Zabbix low-level-discovery document of the host's
// listening IPv4 TCP sockets, one row of program name and port each.
//
// The reader reports its own errors on standard output and exits with status
// 1. The document goes out only once it is complete in memory; a write that
// fails, or memory that runs out, is reported on standard error by the fatal
// logger, status 1.
#include <unistd.h>

#include <csignal>
#include <string>

#include "discovery.hpp"
#include "sockledger/report.hpp"
#include "sockledger/sockledger.hpp"

int main() {
    // A reader that has gone, or a file past its size limit, must make the
    // write fail, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    portroster::reportOutOfMemory();
    portroster::holdStandardDescriptors();
    const std::string document = portroster::encode(portroster::discover(sockledger::TcpListeners()));
    if (const int error = portroster::writeDocument(STDOUT_FILENO, document); error != 0) {
        portroster::fatal("write standard output: " + sockledger::errnoDescription(error));
    }
    return 0;
}
