// The ten routes of the page, in sidebar order.
import type { LucideIcon } from 'lucide-react';
import {
  ChartNoAxesColumn,
  Download,
  FileSpreadsheet,
  FileText,
  GitMerge,
  LayoutDashboard,
  Settings,
  ShieldAlert,
  Users,
  Wallet,
} from 'lucide-react';

export interface EntradaNavegacion {
  ruta: string;
  etiqueta: string;
  icono: LucideIcon;
}

export const NAVEGACION: EntradaNavegacion[] = [
  { ruta: '/', etiqueta: 'Inicio', icono: LayoutDashboard },
  { ruta: '/descarga', etiqueta: 'Descarga Masiva', icono: Download },
  { ruta: '/facturas', etiqueta: 'Facturas', icono: FileText },
  { ruta: '/reportes', etiqueta: 'Reportes IVA / ISR', icono: ChartNoAxesColumn },
  { ruta: '/conciliacion', etiqueta: 'Conciliación PPD', icono: GitMerge },
  { ruta: '/nomina', etiqueta: 'Nómina', icono: Users },
  { ruta: '/diot', etiqueta: 'DIOT', icono: Wallet },
  { ruta: '/listas', etiqueta: 'Listas Negras', icono: ShieldAlert },
  { ruta: '/exportar', etiqueta: 'Exportar Excel', icono: FileSpreadsheet },
  { ruta: '/config', etiqueta: 'Configuración', icono: Settings },
];
