// The subcommands of kovmdb. Each takes the arguments after its own name and
// returns the exit status (0 success, 1 failure with the reason on stderr).
#pragma once

int kovmdbInfo(int argc, char** argv);
int kovmdbDump(int argc, char** argv);
int kovmdbCheck(int argc, char** argv);
int kovmdbCreate(int argc, char** argv);
int kovmdbCompact(int argc, char** argv);
int kovmdbRepair(int argc, char** argv);
int kovmdbMaintain(int argc, char** argv);
