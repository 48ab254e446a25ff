# The second reference of graph-benchmark: gnuplot (pngcairo) draws the
# charge of every reading of an exported CSV file (quorvel export) to a
# 1600 x 900 PNG. Run as: gnuplot -e "source='READINGS.csv'; output='OUT.png'" graph_gnuplot.gp
# gnuplot draws one line through all the readings: it has no breaks at
# gaps or sleeps and no shading of the time on mains, so it does less than
# the others.
set terminal pngcairo size 1600,900
set output output
set datafile separator ","
set xdata time
set timefmt "%Y-%m-%d %H:%M:%S"
set format x "%d %b\n%Y"
set yrange [0:100]
set ylabel "%"
set title "Charge"
plot source using 1:3 every ::1 with lines linewidth 1.5 linecolor rgb "#1a66cc" notitle
