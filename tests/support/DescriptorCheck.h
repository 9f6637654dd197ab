// Every test of a program linked with the descriptor check must close what it opens: after each
// test the open descriptors are counted again (giving the server's pending closes time while the
// event loop turns), and a test that leaves more than it found fails.
#pragma once

// For a test that keeps a descriptor open on purpose: skips the check for it, and records why.
void ExemptFromDescriptorCheck(const char* why);
