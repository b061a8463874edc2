// The PC as start-up set it: the options record, the folder the
// program was started in, and the backend. Start-up writes them once; the
// rest of the platform reads them.
#include "i_options.h"

#include <unistd.h>

#include "i_backend.h"
#include "i_system.h"

PcOptions pc_options;
const Backend *backend;

static std::string start_dir;

void remember_start_folder(void)
{
    char cwd[4096];
    start_dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
}

std::string path_from_start_folder(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return start_dir + "/" + path;
}

int I_CpuType(void)
{
    return pc_options.cpu;
}

int I_IntroWanted(void)
{
    return !pc_options.no_intro;
}
