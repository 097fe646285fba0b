// Asks mingw's C runtime to expand wildcards in the command line before main,
// as a Unix shell would: on Windows `hzl -t *.ex_` reaches hzl unexpanded.
int _dowildcard = -1;
