#include <unistd.h>

int main()
{
    static const char banner[] =
        "\n*** nichtlinearer Optimierungsalgorythmus SIMPLEX ****\n                Version 1.1\n\n";
    return write(1, banner, sizeof banner - 1) < 0;
}
