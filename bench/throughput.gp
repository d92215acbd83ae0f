# Throughput against input size for validating and parsing a web-gateway
# configuration, ours beside each peer: run by scripts/bench.sh with
# results=<folder> on the data bench/tables.py writes there.
set terminal svg size 1000,420 dynamic font "sans,11"
set output results."/throughput.svg"
set multiplot layout 1,2
set logscale x 10
set xlabel "input size"
set xtics ("1 KB" 1024, "10 KB" 10240, "100 KB" 102400, "1 MB" 1048576, "10 MB" 10485760)
set ylabel "MB/s"
set yrange [0:*]
set key top left
set grid
set title "Validating"
plot for [i=0:*] results."/validate.dat" index i using 1:2 with linespoints lw 2 title columnheader(1)
set title "Parsing into a tree"
plot for [i=0:*] results."/parse.dat" index i using 1:2 with linespoints lw 2 title columnheader(1)
unset multiplot
