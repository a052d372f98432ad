#include "http/connectiongate.h"

namespace Cloud {

ConnectionGate::Ticket::Ticket(std::shared_ptr<ConnectionGate> gate, std::string address)
    : gate(std::move(gate)), address(std::move(address))
{
}

ConnectionGate::Ticket::~Ticket()
{
    gate->release(address);
}

ConnectionGate::ConnectionGate(std::size_t perAddress, std::size_t inAll)
    : perAddress(perAddress), inAll(inAll)
{
}

std::unique_ptr<ConnectionGate::Ticket> ConnectionGate::admit(const std::string &address)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t &count = counts[address];
        if (count >= perAddress || total >= inAll) {
            if (count == 0)
                counts.erase(address);
            return nullptr;
        }
        ++count;
        ++total;
    }
    return std::make_unique<Ticket>(shared_from_this(), address);
}

std::size_t ConnectionGate::open() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return total;
}

void ConnectionGate::release(const std::string &address)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = counts.find(address);
    if (it == counts.end())
        return;
    if (--it->second == 0)
        counts.erase(it);
    --total;
}

} // namespace Cloud
