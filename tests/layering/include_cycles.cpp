// Finds include circles among the project's own files. A header and the
// source files that implement it (each includes its own header first) are
// one piece: a.cpp including b.h while b.cpp includes a.h is a circle,
// though no header includes another.
//   include_cycles SOURCE_DIR FOLDER...   exit 1 and the circle when one is found
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

// A header and its source file: the path without its ending.
std::string pieceOf(const std::string& file) { return fs::path(file).replace_extension().generic_string(); }

// The program's own files; tests may include what they like.
bool isSource(const fs::path& p) {
    const std::string ext = p.extension().string();
    const std::string name = p.filename().string();
    const bool test = name.size() > 9 && name.compare(name.size() - 9, 9, "_test.cpp") == 0;
    return (ext == ".h" || ext == ".cpp") && !test && p.parent_path().filename() != "tests";
}

void readIncludes(const fs::path& root, const std::string& file, Graph& graph) {
    static const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::ifstream in(root / file);
    std::string line;
    std::smatch m;
    std::vector<std::string> targets;
    while (std::getline(in, line))
        if (std::regex_search(line, m, include) && fs::exists(root / m[1].str())) targets.push_back(pieceOf(m[1].str()));
    const bool source = fs::path(file).extension() == ".cpp";
    // A source file belongs to the header it includes first when that one
    // begins its name: recovery_copy.cpp and recovery_win32.cpp implement
    // recovery.h.
    std::string piece = pieceOf(file);
    if (source && !targets.empty() && piece.rfind(targets.front(), 0) == 0) piece = targets.front();
    auto& edges = graph[piece];
    for (const std::string& target : targets)
        if (target != piece) edges.insert(target);
}

enum class Mark { none, open, done };

bool findCircle(const Graph& graph, const std::string& file, std::map<std::string, Mark>& marks,
                std::vector<std::string>& path) {
    marks[file] = Mark::open;
    path.push_back(file);
    const auto it = graph.find(file);
    if (it != graph.end()) {
        for (const std::string& next : it->second) {
            if (marks[next] == Mark::open) {
                path.push_back(next);
                return true;
            }
            if (marks[next] == Mark::none && findCircle(graph, next, marks, path)) return true;
        }
    }
    path.pop_back();
    marks[file] = Mark::done;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: include_cycles SOURCE_DIR FOLDER...\n";
        return 2;
    }
    const fs::path root = argv[1];
    Graph graph;
    for (int i = 2; i < argc; ++i)
        for (const auto& entry : fs::recursive_directory_iterator(root / argv[i]))
            if (entry.is_regular_file() && isSource(entry.path()))
                readIncludes(root, fs::relative(entry.path(), root).generic_string(), graph);
    std::map<std::string, Mark> marks;
    for (const auto& [file, edges] : graph) {
        std::vector<std::string> path;
        if (marks[file] == Mark::none && findCircle(graph, file, marks, path)) {
            std::cout << "include circle:";
            for (const std::string& step : path) std::cout << "\n  " << step;
            std::cout << "\n";
            return 1;
        }
    }
    std::cout << graph.size() << " pieces, no include circle\n";
    return 0;
}
