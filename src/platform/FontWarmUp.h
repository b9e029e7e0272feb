#pragma once

#include <thread>

namespace gestione::platform {

// Reads the font configuration on a second thread while the application starts, so that the first
// window with text does not wait for it. join() before the first widget is made.
class FontWarmUp
{
public:
    FontWarmUp();
    ~FontWarmUp() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

} // namespace gestione::platform
