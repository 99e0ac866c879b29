/* A program that does nothing: bench/whole_process.py builds it for Windows
   and times its start and end under wine beside the Windows build's, the
   least any program started there costs. */
int main(void) {
  return 0;
}
