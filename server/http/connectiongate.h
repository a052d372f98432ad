#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Cloud {

// Counts open connections per source address and in all, so that one
// address cannot take every descriptor the server has. A ticket holds one
// place until it is destroyed.
class ConnectionGate : public std::enable_shared_from_this<ConnectionGate>
{
public:
    class Ticket
    {
    public:
        Ticket(std::shared_ptr<ConnectionGate> gate, std::string address);
        ~Ticket();
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;

    private:
        std::shared_ptr<ConnectionGate> gate;
        std::string address;
    };

    ConnectionGate(std::size_t perAddress, std::size_t inAll);

    // Null when the address or the server is full.
    std::unique_ptr<Ticket> admit(const std::string &address);
    std::size_t open() const;

private:
    void release(const std::string &address);

    const std::size_t perAddress;
    const std::size_t inAll;
    mutable std::mutex mutex;
    std::unordered_map<std::string, std::size_t> counts;
    std::size_t total = 0;
};

} // namespace Cloud
