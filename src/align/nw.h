// Global alignment of two one-letter sequences: Needleman-Wunsch with
// identity scoring (match +1, mismatch 0) and a linear gap penalty.
//
// Matrices have Lb+1 rows (second sequence) and La+1 columns (first
// sequence) and are passed as row-pointer arrays. Traceback characters:
// '\\' diagonal, '|' up (gap in the first text), '-' left (gap in the
// second text), 'n' in cell (0,0). On equal scores up wins every tie it
// takes part in, and left wins a tie with the diagonal.
#pragma once

#include <string>

// Aligns seqA with seqB (gap penalty 2) into alnA and alnB, which the
// caller passes empty. With prn set, fills the full matrices below and
// prints the score and traceback matrices. Without it, keeps one score row
// and two traceback bits per cell (about La * Lb / 4 bytes) and gives the
// same alignment. Returns 0.
int nw(std::string seqA, std::string seqB, std::string& alnA, std::string& alnB, bool prn);

// Fills row 0 and column 0 of both matrices for gap penalty d.
void dpm_init(int** F, char** traceback, int L1, int L2, int d);

// Chooses among up (f1), diagonal (f2) and left (f3) scores by the tie
// rules above; writes the traceback character through ptr.
int max(int f1, int f2, int f3, char* ptr);

// Fills the inner cells of both matrices and traces the alignment back
// into alnA and alnB (from first to last residue). Returns 0.
int nw_align(int** F, char** traceback, std::string seqA, std::string seqB, std::string& alnA,
             std::string& alnB, int d);

void print_matrix(int** F, std::string seqA, std::string seqB);
void print_traceback(char** traceback, std::string seqA, std::string seqB);

// Prints alnA and an end of line, then alnB and an end of line.
void print_al(std::string& alnA, std::string& alnB);
