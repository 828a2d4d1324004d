// Opens an IDA image through the installed library and prints its size,
// its scaling and the physical values of its first row.
#include <iostream>
#include <memory>
#include <vector>

#include "pentrel/image/idaimg.h"
#include "pentrel/version.h"

int main(int argc, char* argv[]) {
  if (argc != 2) return 2;
  std::unique_ptr<pentrel::TIdaImg> opened;
  try {
    opened = pentrel::OpenImage(argv[1]);
  } catch (const pentrel::Exception& e) {
    std::cerr << "consumer " << PENTREL_VERSION << ": " << e.what() << '\n';
    return 1;
  }
  pentrel::TIdaImg& image = *opened;
  const auto& h = image.Current();
  std::cout << h.Rows << " x " << h.Columns << ", slope " << image.GetSlope() << ", intercept "
            << image.GetIntercept() << '\n';
  std::vector<double> row(h.Columns);
  image.Open();
  image.ReadRow(row, 0);
  for (double v : row) std::cout << v << ' ';
  std::cout << '\n';
}
