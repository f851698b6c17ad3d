// Folders on the command line: the JPEG and TSY files they hold, as if each
// had been named.
#pragma once
#include <string>
#include <vector>

namespace tessary::cli {

// @return `names` with every name of a folder (a link to one included)
// replaced by the files it holds, walked recursively: the entries of each
// folder in byte order of their names, a subfolder's files where its name
// falls. Only regular files (or links to them) that start like a JPEG or a
// TSY file are taken, whatever their extension; links to folders are not
// followed; anything else is skipped without a word, and so are our own
// temporary files. An entry that cannot be read or looked at (a folder or
// file without read permission) is kept, so that processing it reports it;
// so is a folder whose listing breaks off, after the files it listed.
// With `skip_pairs`, a file is also skipped when its folder holds a file of
// the other type with the same stem (see name_stem): an earlier run made one
// from the other, so a second run never doubles the folder. Other names,
// "-" included, are kept as they are, in their place.
std::vector<std::string> expand_folders(const std::vector<std::string>& names, bool skip_pairs);

}  // namespace tessary::cli
