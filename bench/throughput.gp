# Throughput against input size for validating and parsing a web-gateway
# configuration, ours beside each peer: run by scripts/bench.sh with
# results=<folder> on the data bench/tables.py writes there.
set terminal svg size 1000,420 dynamic font "sans,11"
set output results."/throughput.svg"
set multiplot layout 1,2
set logscale x 2
set xlabel "input size (bytes)"
set ylabel "MB/s"
set yrange [0:*]
set key top left
set grid
set format x "%.0s%cB"
set title "Validating"
plot for [i=0:*] results."/validate.dat" index i using 1:2 with linespoints lw 2 title columnheader(1)
set title "Parsing into a tree"
plot for [i=0:*] results."/parse.dat" index i using 1:2 with linespoints lw 2 title columnheader(1)
unset multiplot
