// The machine as start-up set it: the options record, the folder the
// program was started in, and the backend. Start-up writes them once; the
// rest of the platform reads them.
#include "i_options.h"

#include <unistd.h>

#include "i_backend.h"
#include "i_system.h"

MachineOptions machine_options;
const Backend *backend;

static std::string start_dir;

void machine_remember_start_dir(void)
{
    char cwd[4096];
    start_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
}

std::string machine_absolute_path(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return start_dir + "/" + path;
}

int I_CpuType(void)
{
    return machine_options.cpu;
}

int I_IntroWanted(void)
{
    return !machine_options.no_intro;
}
