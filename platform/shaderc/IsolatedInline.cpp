// runIsolated where no child process is made for it yet: the work runs in the calling thread,
// without limits. No reload runs on these systems (they have no file watch yet).
#include "platform/shaderc/Isolated.h"

namespace shaderc {

Abandon::Abandon() = default;
Abandon::~Abandon() = default;

void Abandon::raise() {
    raised_ = true;
}

IsolatedRun runIsolated(const std::function<std::string()>& work, const IsolationLimits&,
                        const Abandon& abandon) {
    IsolatedRun run;
    if (abandon.raised()) {
        run.end = IsolatedRun::End::Abandoned;
        run.why = "abandoned";
        return run;
    }
    run.end = IsolatedRun::End::Finished;
    run.output = work();
    return run;
}

} // namespace shaderc
