/*
 * Hands the process arguments to LinkoraMain and exits with whatever it returns.
 */
#include "ui/widgets/Startup.h"

int main(int argc, char** argv)
{
    return LinkoraMain(argc, argv);
}
