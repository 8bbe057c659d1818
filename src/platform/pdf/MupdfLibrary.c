/* libkavlo-mupdf.so: MuPDF, linked once for every program that reads PDF files, so that its
 * built-in fonts are installed once. Its objects come from Debian's static archives, chosen by
 * the MuPDF calls of this folder (the linker's --undefined list the build makes from them). */
int kavlo_mupdf_library(void) { return 1; }
