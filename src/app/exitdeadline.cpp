#include "app/exitdeadline.h"

#include <thread>

#include <unistd.h>

void startExitDeadline(int status, std::chrono::milliseconds deadline)
{
    std::thread([status, deadline] {
        std::this_thread::sleep_for(deadline);
        // Only what is safe while other threads tear down statics: a raw
        // write and _exit.
        static const char message[] = "Teardown took too long; leaving without waiting.\n";
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(status);
    }).detach();
}
