// SPDX-License-Identifier: GPL-3.0-or-later
// A program file that only carries version information, for the version caption tests.

int main()
{
    return 0;
}
