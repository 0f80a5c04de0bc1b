// Unbounded string calls are compile errors in this project: use
// std::string or snprintf with a checked result instead.
#pragma once

#include <cstdio>
#include <cstring>

#define VQ_BANNED(func) sorry_##func##_is_banned_use_a_bounded_form

#undef strcpy
#define strcpy(...) VQ_BANNED(strcpy)
#undef strcat
#define strcat(...) VQ_BANNED(strcat)
#undef strncpy
#define strncpy(...) VQ_BANNED(strncpy)
#undef sprintf
#define sprintf(...) VQ_BANNED(sprintf)
#undef vsprintf
#define vsprintf(...) VQ_BANNED(vsprintf)
#undef strtok
#define strtok(...) VQ_BANNED(strtok)
