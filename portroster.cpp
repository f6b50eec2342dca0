#include "sockledger/sockledger.hpp"

int main() {
    return 0;
}
